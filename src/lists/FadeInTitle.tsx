import type { ReactNode } from 'react';
import { fadeOpacity } from './listPageModel';
import { scrollStore } from './scrollStore';

/** Its children, fading in and rising into place as the page scrolls from 20 to 60 px. */
export function FadeInTitle({ children }: { children?: ReactNode }) {
  const opacity = scrollStore((s) => fadeOpacity(s.scrollTop));
  return (
    <div
      className="fade-in-title"
      style={{ opacity, transform: `translateY(${(1 - opacity) * 100}%)`, transition: 'all .2s ease-out' }}
    >
      {children}
    </div>
  );
}
