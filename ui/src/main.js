// Entry of the page's script module.
import './styles.css';
import './bridge.js';

const app = document.getElementById('app');
app.textContent = '';
