// Imported right after the error capture by the entry: a page that opens on a list loads that
// screen's code, and a signed-in page its stores' and the side bar's, while the rest of the
// entry runs.
import { hasStoredToken } from '../foundation/token';
import { loadSignedInFrame, loadSignedInStores, preloadStartScreen } from './screens';

preloadStartScreen(window.location.hash);
// The boot waits for them; a failure shows when the frame itself loads.
if (hasStoredToken()) {
  loadSignedInStores().catch(() => {});
  loadSignedInFrame().catch(() => {});
}
