// The signed-in user: the profile, the sign-in status and the first-run flag.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { errorStatus, getApiConfig } from '../foundation/api';
import { persistOptions } from '../foundation/storage';
import { registerAccountStore, setAccountSource, signedIn, signOut } from '../foundation/signOut';
import { registerStore } from '../foundation/testing';
import { userApi } from './userApi';
import type { Profile, SignInStatus } from './types';

export type { Profile, SignInStatus, Workspace } from './types';

/** How a profile request ended: answered, refused as unauthorised (401), or failed otherwise. */
export type ProfileOutcome = 'received' | 'refused' | 'failed';

interface AccountInfoState {
  signInStatus: SignInStatus;
  profile?: Profile;
  guideUsed: boolean;
  fetchingProfile: boolean;
  fetchProfile: () => Promise<ProfileOutcome>;
  setGuideUsed: () => void;
  reset: () => void;
}

export const accountInfoStore = registerStore(
  create<AccountInfoState>()(
    persist(
      (set, get) => ({
        signInStatus: 'signedIn',
        profile: undefined,
        guideUsed: false,
        fetchingProfile: false,

        fetchProfile: async () => {
          if (get().signInStatus === 'signedOut') set({ fetchingProfile: true, signInStatus: 'waiting' });
          else set({ fetchingProfile: true });
          // An answer to a request made with a token that is no longer in force (signed out or
          // signed in again meanwhile) is about another sign-in: it neither signs in nor out.
          const config = getApiConfig();
          try {
            const profile = await userApi.getProfile();
            if (getApiConfig() === config) {
              set({ profile, signInStatus: 'signedIn' });
              if (typeof profile?.id === 'string') signedIn(profile.id);
            }
            return 'received';
          } catch (e) {
            const refused = errorStatus(e) === 401;
            if (refused && getApiConfig() === config) void signOut(false);
            return refused ? 'refused' : 'failed';
          } finally {
            set({ fetchingProfile: false });
          }
        },

        setGuideUsed: () => set({ guideUsed: true }),

        reset: () => set({ profile: undefined, guideUsed: false, signInStatus: 'signedOut' }),
      }),
      persistOptions<AccountInfoState, Pick<AccountInfoState, 'profile' | 'guideUsed'>>(
        'account-info',
        (s) => ({
          profile: s.profile,
          guideUsed: s.guideUsed,
        }),
      ),
    ),
  ),
);

registerAccountStore(accountInfoStore);
setAccountSource(() => accountInfoStore.getState().profile?.id);
