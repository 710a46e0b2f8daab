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

const resets: Array<() => void> = [];
const beforeResets: Array<(context: SignOutContext) => void> = [];
const signedInListeners: Array<(accountId: string) => void> = [];
const alwaysTrue: SignOutGuard = async () => true;
// A store, so that the store registry's reset puts the default guard back.
const guardState = registerStore(createStore<{ guard: SignOutGuard }>()(() => ({ guard: alwaysTrue })));
let currentAccount: () => string | undefined = () => undefined;

/** Adds the reset of an account store; sign-out runs them in registration order. */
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
  for (const listener of signedInListeners) listener(accountId);
}

export function setSignOutGuard(next: SignOutGuard): void {
  guardState.setState({ guard: next });
}

/**
 * Resets every account store unless the guard says no. A guard that rejects makes this reject.
 * `confirm` is set when the user asked to sign out, and only then.
 */
export async function signOut(confirm = false): Promise<void> {
  await sleep(0);
  const goOn = await guardState.getState().guard(confirm);
  if (!goOn) return;
  const context: SignOutContext = { onPurpose: confirm, accountId: currentAccount() };
  for (const step of beforeResets) step(context);
  for (const reset of resets) reset();
  // The account's records are emptied in the storage now, not once the frame is drawn.
  flushHeldWrites();
}
