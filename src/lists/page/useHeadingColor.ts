import { useInvertColor } from '../useInvertColor';
import { appStateStore } from '../../foundation/appStateStore';

/** The colour of the list's headings: white on the inverted page, else the list's colour. */
export function useHeadingColor(): string {
  const invert = useInvertColor();
  const primaryColor = appStateStore((s) => s.primaryColor);
  return invert ? '#fff' : primaryColor;
}
