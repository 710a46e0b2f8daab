// The update check loop and the install: the shell's self-update service does the work, the page
// keeps what it learns in updaterStore.
import { accountInfoStore } from '../account/accountInfoStore';
import { SERVICE_BASE_URL } from '../foundation/config';
import { openExternal } from '../foundation/openExternal';
import { pageModal } from '../foundation/pageHandles';
import { checkForUpdate, restartApp, type DownloadEvent, type Update } from '../foundation/shell';
import { sleep } from '../foundation/sleep';
import { DownloadStatus, PAGE_VERSION, UpdateAvailability, updaterStore } from './updaterStore';

const CHECK_INTERVAL_MS = 600_000;
const CHECK_TIMEOUT_S = 120;
const MANUAL_DOWNLOAD_URL = `${SERVICE_BASE_URL}/download?from=auto-update-failed`;

/** The last answer of the shell's check; the install uses its resource id. */
let currentUpdate: Update | null = null;

export function getCurrentUpdate(): Update | null {
  return currentUpdate;
}

/** The check request's headers: the branch, and the signed-in e-mail once a profile is known. */
function checkHeaders(email: string | undefined): Array<[string, string]> {
  const headers: Array<[string, string]> = [['x-release-branch', 'release']];
  if (email) headers.push(['x-release-client-id', email]);
  return headers;
}

/** One check; a failing one leaves the store and the kept answer as they were. */
export async function checkOnce(): Promise<void> {
  const email = accountInfoStore.getState().profile?.email;
  let answer: Update | null;
  try {
    answer = await checkForUpdate({ headers: checkHeaders(email), timeout: CHECK_TIMEOUT_S });
  } catch (error) {
    console.log('fetch updater error', error);
    return;
  }
  currentUpdate = answer;
  console.log('updater', answer);
  const store = updaterStore.getState();
  if (answer && answer.available === true && answer.version !== PAGE_VERSION) {
    store.setStatus(UpdateAvailability.AVAILABLE);
    store.setVersion({
      version: answer.version,
      releaseNotes: (answer.body ?? '').split('\n'),
      releaseDate: answer.date ?? '',
    });
  } else {
    store.setStatus(UpdateAvailability.NOT_AVAILABLE);
    store.setVersion(undefined);
  }
}

let loopStarted = false;

/** Checks at once and then 10 minutes after each check has ended; only the first call starts it. */
export function updateCheckLoop(): void {
  if (loopStarted) return;
  loopStarted = true;
  void (async () => {
    for (;;) {
      await checkOnce();
      await sleep(CHECK_INTERVAL_MS);
    }
  })();
}

function showInstallFailure(): void {
  pageModal().confirm({
    title: 'Auto update failed',
    content:
      'The installation update failed. You can try to download the new version directly from the official website.',
    okText: 'Manual download',
    cancelText: 'Cancel',
    onOk: () => {
      void openExternal(MANUAL_DOWNLOAD_URL).catch(() => undefined);
    },
  });
}

/** Percent of the bytes received, never above 100; 0 while the total is unknown. */
export function progressPercent(received: number, total: number): number {
  if (!total) return 0;
  return Math.min(100, Math.floor((received * 100) / total));
}

/**
 * Downloads and installs the offered update, showing progress, then restarts. The byte counters
 * belong to this call; the percent lives in the store.
 */
export async function installUpdate(): Promise<void> {
  const store = updaterStore.getState();
  if (store.status !== UpdateAvailability.AVAILABLE || store.downloadState) return;
  const update = currentUpdate;
  store.setDownloadState({ status: DownloadStatus.WILL_DOWNLOAD });
  let total = 0;
  let received = 0;
  const onEvent = (event: DownloadEvent) => {
    const state = updaterStore.getState();
    switch (event.event) {
      case 'Started':
        total = event.data?.contentLength ?? 0;
        received = 0;
        state.setDownloadState({ status: DownloadStatus.DOWNLOADING });
        break;
      case 'Progress': {
        const chunk = Number(event.data?.chunkLength) || 0;
        console.log('update progress', chunk, total);
        received += chunk;
        state.setDownloadState({ progress: progressPercent(received, total) });
        break;
      }
      default:
        state.setDownloadState({ status: DownloadStatus.DOWNLOADED });
    }
  };
  try {
    // Without a kept answer there is no update id to install.
    if (!update || typeof update.rid !== 'number') throw new Error('no update to install');
    await update.downloadAndInstall(onEvent);
  } catch (error) {
    showInstallFailure();
    console.log('install error', error);
    updaterStore.getState().setDownloadState(undefined);
    return;
  }
  await restartApp().catch((error) => console.log('restart error', error));
}
