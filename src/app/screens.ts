// The screens' code, loaded when a screen is first shown, and the code of the signed-in page. A
// page that opens on a list starts loading that screen's code with the entry instead of once the
// frame has been drawn.
import { ACCOUNT_RECORDS, setAccountStoresLoader } from '../foundation/signOut';
import { hydrationSettled } from '../foundation/storage';
import { queueRecords } from '../sync/recordNames';

/**
 * Loads a module once (again after a failure); `loaded` answers it once it is there, and
 * `whenLoaded` settles once it is, without starting the loading.
 */
export interface ModuleLoader<M> {
  (): Promise<M>;
  loaded(): M | undefined;
  whenLoaded(): Promise<M>;
}

function loader<M>(load: () => Promise<M>): ModuleLoader<M> {
  let module: M | undefined;
  let loading: Promise<M> | undefined;
  let arrived!: (m: M) => void;
  const arrival = new Promise<M>((resolve) => (arrived = resolve));
  const get = () =>
    (loading ??= load().then(
      (m) => {
        arrived(m);
        return (module = m);
      },
      (error) => {
        loading = undefined;
        throw error;
      },
    ));
  return Object.assign(get, { loaded: () => module, whenLoaded: () => arrival });
}

/** Runs `run` with the module: at once when it is loaded, otherwise once it has loaded. */
export function withModule<M>(load: ModuleLoader<M>, run: (module: M) => void): void {
  const module = load.loaded();
  if (module) run(module);
  // A failure shows where the module is needed for drawing.
  else load().then(run, () => undefined);
}

export const loadHomePage = loader(() => import('../settings/HomePage'));
export const loadConnectedPage = loader(() => import('../lists/page/ConnectedPage'));
export const loadSettingsPage = loader(() => import('../settings/SettingsPage'));
/**
 * What a signed-in page has beyond its screens, in one piece: the side bar, the title bar's
 * signed-in parts and the detail drawer, and the account stores with their synchronisation.
 */
export const loadSignedInPage = loader(() => import('./signedInPage'));

/**
 * The signed-in page with its stores' records read (the changes kept over a sign-out too): a
 * sign-out or a sign-in never meets a store that its record would later overwrite.
 */
export const loadSignedInPageRead = loader(async () => {
  const page = await loadSignedInPage();
  await Promise.all([...ACCOUNT_RECORDS, queueRecords.unsentChanges].map(hydrationSettled));
  return page;
});

setAccountStoresLoader(() => (loadSignedInPageRead.loaded() ? undefined : loadSignedInPageRead()));

/**
 * A screen for React's `lazy`. Once its code is loaded the answer calls back at once, so the
 * screen renders in the same pass instead of suspending: a suspended screen is shown only after
 * React's wait before it reveals content that was hidden.
 */
export function screenOf<M, C>(load: ModuleLoader<M>, pick: (module: M) => C): Promise<{ default: C }> {
  const module = load.loaded();
  if (module === undefined) return load().then((m) => ({ default: pick(m) }));
  const screen = { default: pick(module) };
  const now: PromiseLike<{ default: C }> = {
    then: (onLoaded) => Promise.resolve(onLoaded ? onLoaded(screen) : screen) as never,
  };
  return now as Promise<{ default: C }>;
}

/** Where a list's screen is, before its id. */
export const LIST_ROUTE = '/connected/';

/** Whether the page opens on a list: `hash` names one, or there is a last list, which the page opens wherever it starts. */
export function opensOnList(hash: string, lastList?: string): boolean {
  const path = hash.replace(/^#/, '') || '/';
  return path.startsWith(LIST_ROUTE) || !!lastList;
}

/** Starts loading a list's screen when the page opens on one. */
export function preloadStartScreen(hash: string, lastList?: string): void {
  // A failure shows when the screen itself loads.
  if (opensOnList(hash, lastList)) loadConnectedPage().catch(() => {});
}
