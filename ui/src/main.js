// Entry of the page's script module: the style sheet, the host bridge, then the module start (which ends by calling init()).
import './styles.css';
import './core/host-bridge.js';
import { start } from './app.js';

start();
