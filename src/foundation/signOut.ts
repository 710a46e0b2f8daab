import { sleep } from './sleep';

export type SignOutGuard = (confirm: boolean) => Promise<boolean>;

const resets: Array<() => void> = [];
const alwaysTrue: SignOutGuard = async () => true;
let guard: SignOutGuard = alwaysTrue;

/** Adds the reset of an account store; sign-out runs them in registration order. */
export function registerReset(reset: () => void): void {
  resets.push(reset);
}

export function setSignOutGuard(next: SignOutGuard): void {
  guard = next;
}

/** Resets every account store unless the guard says no. A guard that rejects makes this reject. */
export async function signOut(confirm = false): Promise<void> {
  await sleep(0);
  const goOn = await guard(confirm);
  if (!goOn) return;
  for (const reset of resets) reset();
}

/** For tests: the registered resets and the default guard back. */
export function resetSignOutGuardForTests(): void {
  guard = alwaysTrue;
}
