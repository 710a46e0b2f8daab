// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installStandIn, type StandInControl } from '../../tests/support/installStandIn';
import { accountInfoStore } from '../account/accountInfoStore';
import type { Profile } from '../account/types';
import { checkOnce, getCurrentUpdate, installUpdate, progressPercent } from './updater';
import {
  DownloadStatus,
  PAGE_VERSION,
  UpdateAvailability,
  updaterStore,
  visibleUpdate,
} from './updaterStore';

const confirm = vi.hoisted(() => vi.fn());
vi.mock('../foundation/pageHandles', async (original) => ({
  ...(await original<object>()),
  pageModal: () => ({ confirm }),
}));

let shell: StandInControl;
beforeAll(() => {
  shell = installStandIn();
});
beforeEach(() => {
  shell.calls.length = 0;
  shell.state.update = null;
  shell.state.updateEvents = null;
  shell.state.restarts = 0;
  shell.state.opened.length = 0;
  for (const cmd of Object.keys(shell.state.overrides)) shell.setOverride(cmd, null);
  confirm.mockReset();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

const callsOf = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd);
const offer = (version: string, body: string | null = null) => {
  shell.state.update = { version, body, date: '2026-12-01T00:00:00Z' };
};

describe('the store', () => {
  it('keeps the ten newest skips, newest first, repeats included', async () => {
    const { skipVersion } = updaterStore.getState();
    for (let i = 1; i <= 11; i++) skipVersion(`1.0.${i}`);
    skipVersion('1.0.11');
    const skipped = updaterStore.getState().skippedVersions;
    expect(skipped).toHaveLength(10);
    expect(skipped.slice(0, 3)).toEqual(['1.0.11', '1.0.11', '1.0.10']);
    expect(skipped).not.toContain('1.0.1');
    expect(skipped).not.toContain('1.0.2');
    await vi.waitFor(() =>
      expect(JSON.parse(localStorage.getItem('updater') ?? 'null')).toEqual({
        state: { skippedVersions: skipped },
        version: 0,
      }),
    );
  });

  it('download state: kept for the same version and an available status, cleared otherwise, ignored unless available', () => {
    const s = () => updaterStore.getState();
    s().setDownloadState({ status: DownloadStatus.WILL_DOWNLOAD });
    expect(s().downloadState).toBeUndefined();
    s().setStatus(UpdateAvailability.AVAILABLE);
    s().setVersion({ version: '2.0.0', releaseNotes: [], releaseDate: '' });
    s().setDownloadState({ status: DownloadStatus.DOWNLOADING });
    s().setDownloadState({ progress: 40 });
    expect(s().downloadState).toEqual({ status: DownloadStatus.DOWNLOADING, progress: 40 });
    s().setStatus(UpdateAvailability.AVAILABLE);
    s().setVersion({ version: '2.0.0', releaseNotes: ['again'], releaseDate: '' });
    expect(s().downloadState).toEqual({ status: DownloadStatus.DOWNLOADING, progress: 40 });
    s().setVersion({ version: '2.0.1', releaseNotes: [], releaseDate: '' });
    expect(s().downloadState).toBeUndefined();
    s().setDownloadState({ status: DownloadStatus.DOWNLOADED });
    s().setStatus(UpdateAvailability.NOT_AVAILABLE);
    expect(s().downloadState).toBeUndefined();
  });

  it('hides a skipped version', () => {
    const info = { version: '2.0.0', releaseNotes: [], releaseDate: '' };
    expect(visibleUpdate({ newVersion: info, skippedVersions: [] })).toBe(info);
    expect(visibleUpdate({ newVersion: info, skippedVersions: ['2.0.0'] })).toBeUndefined();
  });
});

describe('the check', () => {
  it('carries the branch header alone without a profile, and the e-mail once signed in', async () => {
    await checkOnce();
    accountInfoStore.setState({ profile: { id: 'p', email: 'ada@example.test', name: 'Ada' } as Profile });
    await checkOnce();
    expect(callsOf('plugin:updater|check').map((c) => c.args)).toEqual([
      { headers: [['x-release-branch', 'release']], timeout: 120 },
      {
        headers: [
          ['x-release-branch', 'release'],
          ['x-release-client-id', 'ada@example.test'],
        ],
        timeout: 120,
      },
    ]);
  });

  it.each<[string, () => void, UpdateAvailability, unknown]>([
    ['null is no update', () => undefined, UpdateAvailability.NOT_AVAILABLE, undefined],
    [
      'the running version is no update',
      () => offer(PAGE_VERSION),
      UpdateAvailability.NOT_AVAILABLE,
      undefined,
    ],
    [
      'notes are split at every line feed, empty lines kept',
      () => offer('0.2.0', 'Faster\n\nFixed sync'),
      UpdateAvailability.AVAILABLE,
      { version: '0.2.0', releaseNotes: ['Faster', '', 'Fixed sync'], releaseDate: '2026-12-01T00:00:00Z' },
    ],
    [
      'no notes and no date',
      () => (shell.state.update = { version: '0.2.0' }),
      UpdateAvailability.AVAILABLE,
      { version: '0.2.0', releaseNotes: [''], releaseDate: '' },
    ],
  ])('%s', async (_name, arrange, status, newVersion) => {
    updaterStore.setState({
      status: UpdateAvailability.AVAILABLE,
      newVersion: { version: '0.1.9', releaseNotes: [], releaseDate: '' },
    });
    arrange();
    await checkOnce();
    expect(updaterStore.getState().status).toBe(status);
    expect(updaterStore.getState().newVersion).toEqual(newVersion);
  });

  it('a failing check keeps the offer and the kept answer', async () => {
    offer('0.2.0');
    await checkOnce();
    const kept = getCurrentUpdate();
    shell.setOverride('plugin:updater|check', {
      error: 'Could not fetch a valid release JSON from the remote',
    });
    await checkOnce();
    expect(getCurrentUpdate()).toBe(kept);
    expect(updaterStore.getState().newVersion?.version).toBe('0.2.0');
    expect(console.log).toHaveBeenCalledWith(
      'fetch updater error',
      'Could not fetch a valid release JSON from the remote',
    );
  });
});

describe('the install', () => {
  const waitForRestart = () => vi.waitFor(() => expect(shell.state.restarts).toBe(1));

  it('reports progress in percent and restarts once the install step returns', async () => {
    offer('0.2.0');
    await checkOnce();
    const seen: unknown[] = [];
    const stop = updaterStore.subscribe((s) => seen.push(s.downloadState && { ...s.downloadState }));
    shell.state.updateEvents = [
      { event: 'Started', data: { contentLength: 200 } },
      { event: 'Progress', data: { chunkLength: 50 } },
      { event: 'Progress', data: { chunkLength: 150 } },
      // A download longer than announced never shows more than 100 %.
      { event: 'Progress', data: { chunkLength: 80 } },
      { event: 'Finished' },
    ];
    await installUpdate();
    stop();
    await waitForRestart();
    expect(callsOf('plugin:updater|download_and_install')[0].args.rid).toBe(getCurrentUpdate()!.rid);
    expect(seen).toEqual([
      { status: DownloadStatus.WILL_DOWNLOAD },
      { status: DownloadStatus.DOWNLOADING },
      { status: DownloadStatus.DOWNLOADING, progress: 25 },
      { status: DownloadStatus.DOWNLOADING, progress: 100 },
      { status: DownloadStatus.DOWNLOADING, progress: 100 },
      { status: DownloadStatus.DOWNLOADED, progress: 100 },
    ]);
  });

  it('without a content length the progress stays 0', async () => {
    offer('0.2.0');
    await checkOnce();
    shell.state.updateEvents = [
      { event: 'Started', data: {} },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished' },
    ];
    await installUpdate();
    expect(updaterStore.getState().downloadState).toEqual({ status: DownloadStatus.DOWNLOADED, progress: 0 });
    expect(progressPercent(10, 0)).toBe(0);
  });

  it('a failure offers the manual download, clears the download state and keeps the offer', async () => {
    offer('0.2.0');
    await checkOnce();
    shell.setOverride('plugin:updater|download_and_install', {
      error: 'Download request failed with status: 404',
    });
    await installUpdate();
    expect(confirm).toHaveBeenCalledTimes(1);
    const dialog = confirm.mock.calls[0][0];
    expect([dialog.title, dialog.okText, dialog.cancelText]).toEqual([
      'Auto update failed',
      'Manual download',
      'Cancel',
    ]);
    dialog.onOk();
    await vi.waitFor(() =>
      expect(shell.state.opened).toEqual(['http://127.0.0.1:9/download?from=auto-update-failed']),
    );
    expect(updaterStore.getState().downloadState).toBeUndefined();
    expect(updaterStore.getState().newVersion?.version).toBe('0.2.0');
    expect(shell.state.restarts).toBe(0);
  });

  it('is never called without an update id: a withdrawn offer fails without asking the shell', async () => {
    offer('0.2.0');
    await checkOnce();
    shell.state.update = null;
    await checkOnce();
    // The popover would be gone; a stale button press must not install.
    updaterStore.setState({ status: UpdateAvailability.AVAILABLE });
    await installUpdate();
    expect(callsOf('plugin:updater|download_and_install')).toEqual([]);
    expect(confirm).toHaveBeenCalledTimes(1);
  });
});
