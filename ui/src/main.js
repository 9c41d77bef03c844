// Entry of the page's script module.
import './styles.css';

const app = document.getElementById('app');
app.textContent = '';
