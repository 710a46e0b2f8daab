import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { persistOptions } from '../storage';
import { registerStore } from '../testing';

export type Scheme = 'auto' | 'light' | 'dark';
type Theme = 'light' | 'dark';

interface ThemeState {
  scheme: Scheme;
  theme: Theme;
  setScheme: (scheme?: Scheme, windowTheme?: Theme) => void;
}

export const themeStore = registerStore(
  create<ThemeState>()(
    persist(
      (set, get) => ({
        scheme: 'auto',
        theme: 'light',
        setScheme: (scheme = 'auto', windowTheme = get().theme) =>
          set({ scheme, theme: scheme === 'auto' ? windowTheme : scheme }),
      }),
      persistOptions<ThemeState, Pick<ThemeState, 'scheme'>>('theme', (s) => ({ scheme: s.scheme })),
    ),
  ),
);
