import { createStore } from 'zustand/vanilla';
import { sleep } from './sleep';
import { flushHeldWrites } from './storage';
import { registerStore } from './testing';

type SignOutGuard = (confirm: boolean) => Promise<boolean>;

/** Why the user is signed out, as the stores see it just before they are reset. */
export interface SignOutContext {
  /** The user asked for it (the settings page's "Sign out"); otherwise the token was refused. */
  onPurpose: boolean;
  /** The profile id of the account being signed out, when known. */
  accountId?: string;
}

/**
 * The records of the stores that hold account data, in the order sign-out resets them. The
 * other stores (theme, preferences, layout, updater) survive a sign-out.
 */
export const ACCOUNT_RECORDS = [
  'local-connected-block',
  'actions',
  'local-notion-page',
  'notion',
  'people',
  'connected-block',
  'account-settings',
  'account-info',
] as const;

/** A persisted store that holds account data and can put itself back to its defaults. */
interface AccountStore {
  persist: { getOptions: () => { name?: string } };
  getState: () => { reset: () => void };
}

const accountResets = new Map<string, () => void>();
const resets: Array<() => void> = [];
const beforeResets: Array<(context: SignOutContext) => void> = [];
const signedInListeners: Array<(accountId: string) => void> = [];
const alwaysTrue: SignOutGuard = async () => true;
// A store, so that the store registry's reset puts the default guard back.
const guardState = registerStore(createStore<{ guard: SignOutGuard }>()(() => ({ guard: alwaysTrue })));
let currentAccount: () => string | undefined = () => undefined;
// Answers a promise while the account stores' code is still loading, nothing once it is there.
let accountStoresLoad: () => Promise<unknown> | undefined = () => undefined;

/**
 * Joins an account store to the sign-out, at its place in `ACCOUNT_RECORDS` (found by the name
 * of its record), whatever the order in which the stores' modules load.
 */
export function registerAccountStore(store: AccountStore): void {
  const name = store.persist.getOptions().name ?? '';
  if (!(ACCOUNT_RECORDS as readonly string[]).includes(name))
    throw new Error(`"${name}" is no account record: sign-out would not reset it`);
  accountResets.set(name, () => store.getState().reset());
}

/**
 * Where sign-out and sign-in get the account stores' code, which the page loads apart from its
 * first screen: `load` starts the loading (once) and answers its promise, or nothing once loaded.
 */
export function setAccountStoresLoader(load: () => Promise<unknown> | undefined): void {
  accountStoresLoad = load;
}

/** Starts loading the account stores' code; settles once it is there (at once when it is). */
export function loadAccountStores(): Promise<unknown> {
  return accountStoresLoad() ?? Promise.resolve();
}

/** Adds a reset that sign-out runs after the account stores', in registration order. */
export function registerReset(reset: () => void): void {
  resets.push(reset);
}

/** Adds a step that runs right before the resets, told why the user is signed out. */
export function onSignOut(listener: (context: SignOutContext) => void): void {
  beforeResets.push(listener);
}

/** Where sign-out learns the signed-in account's id. */
export function setAccountSource(source: () => string | undefined): void {
  currentAccount = source;
}

/** Adds a listener of each sign-in that the service confirmed, given the account's profile id. */
export function onSignedIn(listener: (accountId: string) => void): void {
  signedInListeners.push(listener);
}

/** The service confirmed the account `accountId` as signed in. */
export function signedIn(accountId: string): void {
  const tell = () => {
    for (const listener of signedInListeners) listener(accountId);
  };
  // Its listeners are among the account stores, which may still be loading.
  const loading = accountStoresLoad();
  if (loading) loading.then(tell, () => undefined);
  else tell();
}

export function setSignOutGuard(next: SignOutGuard): void {
  guardState.setState({ guard: next });
}

/**
 * Resets every account store unless the guard says no. A guard that rejects makes this reject,
 * and so does account stores' code that fails to load.
 * `confirm` is set when the user asked to sign out, and only then.
 */
export async function signOut(confirm = false): Promise<void> {
  await sleep(0);
  const goOn = await guardState.getState().guard(confirm);
  if (!goOn) return;
  // Every account store is reset, also one whose code was still loading.
  const loading = accountStoresLoad();
  if (loading) await loading;
  const context: SignOutContext = { onPurpose: confirm, accountId: currentAccount() };
  for (const step of beforeResets) step(context);
  for (const name of ACCOUNT_RECORDS) accountResets.get(name)?.();
  for (const reset of resets) reset();
  // The account's records are emptied in the storage now, not once the frame is drawn.
  flushHeldWrites();
}
