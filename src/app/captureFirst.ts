// Imported first by the entry, so the error capture is in place before any other module runs.
import { initErrorCapture } from './errorCapture';

performance.mark('boot: error capture');
initErrorCapture();
performance.mark('boot: error capture set');
document.documentElement.classList.add('first-screen');
