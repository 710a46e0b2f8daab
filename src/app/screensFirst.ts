// Imported right after the error capture by the entry: a page that opens on a list loads that
// screen's code, and a signed-in page its stores' and the side bar's, while the rest of the
// entry runs. A signed-in page opens its last list wherever it starts, and which list that is
// shows only once the records are read: its code is asked for now.
import { preloadApiClient } from '../foundation/api';
import { hasStoredToken } from '../foundation/token';
import { loadConnectedPage, loadSignedInPage, preloadStartScreen } from './screens';

preloadStartScreen(window.location.hash);
// The boot waits for it; a failure shows when the frame itself loads.
if (hasStoredToken()) {
  preloadApiClient();
  loadSignedInPage().catch(() => {});
  loadConnectedPage().catch(() => {});
}
