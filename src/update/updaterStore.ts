// What the page knows of updates: the last check's answer, the offered version, the progress of
// an install, and the versions the user skipped (the only persisted field; it survives sign-out).
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { version } from '../../package.json';
import { persistOptions } from '../foundation/storage';
import { registerStore } from '../foundation/testing';

/** The running version of the page. */
export const PAGE_VERSION: string = version;

export enum UpdateAvailability {
  AVAILABLE = 1,
  NOT_AVAILABLE = 2,
}

export enum DownloadStatus {
  WILL_DOWNLOAD = 1,
  DOWNLOADING = 2,
  DOWNLOADED = 3,
}

export interface UpdateInfo {
  version: string;
  releaseNotes: string[];
  releaseDate: string;
}

export interface DownloadState {
  status: DownloadStatus;
  /** Percent of the bytes received, 0 to 100; absent until the first progress event. */
  progress?: number;
}

const MAX_SKIPPED_VERSIONS = 10;

interface UpdaterData {
  skippedVersions: string[];
}

interface UpdaterState extends UpdaterData {
  status?: UpdateAvailability;
  newVersion?: UpdateInfo;
  downloadState?: DownloadState;
  setStatus(status: UpdateAvailability): void;
  setVersion(info: UpdateInfo | undefined): void;
  setDownloadState(patch: Partial<DownloadState> | undefined): void;
  skipVersion(version: string): void;
}

export const updaterStore = registerStore(
  create<UpdaterState>()(
    persist(
      (set, get) => ({
        skippedVersions: [],
        status: undefined,
        newVersion: undefined,
        downloadState: undefined,

        setStatus(status) {
          set((s) => ({
            status,
            downloadState: status === UpdateAvailability.AVAILABLE ? s.downloadState : undefined,
          }));
        },

        setVersion(info) {
          set((s) => ({
            newVersion: info,
            downloadState: s.newVersion?.version === info?.version ? s.downloadState : undefined,
          }));
        },

        setDownloadState(patch) {
          if (get().status !== UpdateAvailability.AVAILABLE) return;
          if (!patch) {
            set({ downloadState: undefined });
            return;
          }
          set((s) => ({ downloadState: { ...s.downloadState, ...patch } as DownloadState }));
        },

        skipVersion(skipped) {
          set((s) => ({ skippedVersions: [skipped, ...s.skippedVersions].slice(0, MAX_SKIPPED_VERSIONS) }));
        },
      }),
      persistOptions<UpdaterState, UpdaterData>('updater', (s) => ({ skippedVersions: s.skippedVersions })),
    ),
  ),
);

/** The offered update, unless the user skipped its version. */
export function visibleUpdate(
  state: Pick<UpdaterState, 'newVersion' | 'skippedVersions'>,
): UpdateInfo | undefined {
  const offered = state.newVersion;
  return offered && !state.skippedVersions.includes(offered.version) ? offered : undefined;
}

export function useVisibleUpdate(): UpdateInfo | undefined {
  return updaterStore(visibleUpdate);
}
