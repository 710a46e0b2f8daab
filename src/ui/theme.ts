// Colours, the UI library's theme and the platform test shared by every screen.
import { theme as antdTheme, type ThemeConfig } from 'antd';

/** Page surface in the dark theme. */
export const darkSurfaceColor = '#181818';
/** Page surface and modal background in the light theme. */
export const lightSurfaceColor = 'rgb(244 244 247)';
/** Primary colour when a list has none. */
export const defaultPrimaryColor = 'rgb(94, 135, 201)';

/** The theme of the UI library: its dark or default algorithm with the primary colour. */
export function buildUiTheme(dark = false, primaryColor: string = defaultPrimaryColor): ThemeConfig {
  return {
    algorithm: dark ? antdTheme.darkAlgorithm : antdTheme.defaultAlgorithm,
    token: { colorPrimary: primaryColor, colorInfo: primaryColor },
    components: { Progress: { defaultColor: primaryColor } },
  };
}

/** True on a Mac; title-bar spacing, window controls and blur effects branch on it. */
export const isMac: boolean =
  typeof navigator !== 'undefined' && (navigator.platform ?? '').toUpperCase().includes('MAC');
