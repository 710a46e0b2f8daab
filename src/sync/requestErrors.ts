import { errorStatus, isRequestError } from '../foundation/api';
import { signOut } from '../foundation/signOut';
import { networkStore } from '../foundation/stores/networkStore';
import { carriesCurrentToken } from './failure';

/** What a failed queued request means for the page: a 401 for the token in use signs out, no answer means offline. */
export function handleActionRequestError({ error }: { action: unknown; error: unknown }): void {
  if (errorStatus(error) === 401 && carriesCurrentToken(error)) void signOut(false);
  if (isRequestError(error) && errorStatus(error) === undefined)
    networkStore.getState().set({ online: false });
}
