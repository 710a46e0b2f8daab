// Minimal stand-in until the full module lands.
import { create } from 'zustand';

export const accountSettingsStore = create<{ fetchAcountSettings: () => Promise<void> }>()(() => ({
  fetchAcountSettings: async () => {},
}));
