// The user's account settings on the service.
import { apiClient } from '../foundation/api';
import type { AccountSettings } from './types';

export const settingsApi = {
  getSettings: () => apiClient.get<AccountSettings>('/api/user/settings'),
  patchSettings: (settings: Partial<AccountSettings>) =>
    apiClient.patch<AccountSettings>('/api/user/settings', { data: settings }),
};
