// The caption buttons of the frameless window: minimise, maximise or restore, close.
import { useEffect, useState } from 'react';
import styled from 'styled-components';
import { listenerCleanup } from '../../foundation/bridge';
import { appWindow } from '../../foundation/shell';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { isMac } from '../theme';

export const WINDOW_CONTROLS_WIDTH = 138;

const glyph = (body: string) =>
  `url("data:image/svg+xml,${encodeURIComponent(
    `<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 11 11' fill='none' stroke='black' stroke-width='1'>${body}</svg>`,
  )}")`;

const GLYPHS = {
  minimize: glyph("<path d='M0 5.5h11'/>"),
  maximize: glyph("<rect x='.5' y='.5' width='10' height='10'/>"),
  unmaximize: glyph("<rect x='.5' y='2.5' width='8' height='8'/><path d='M2.5 2.5V.5h8v8h-2'/>"),
  close: glyph("<path d='M.5.5l10 10M10.5.5l-10 10'/>"),
};

const Controls = styled.div`
  display: flex;
  justify-content: flex-end;
  flex: none;
  width: ${WINDOW_CONTROLS_WIDTH}px;
  height: 100%;
  .btn {
    position: relative;
    width: 33.33%;
    height: 100%;
    display: flex;
    align-items: center;
    justify-content: center;
    cursor: default;
  }
  .btn:hover {
    background: rgba(100, 100, 100, 0.2);
  }
  .btn.close-btn:hover {
    background: rgba(232, 17, 35, 0.9);
  }
  .glyph {
    position: absolute;
    inset: 0;
    background-color: #333;
    -webkit-mask-position: center;
    mask-position: center;
    -webkit-mask-repeat: no-repeat;
    mask-repeat: no-repeat;
    -webkit-mask-size: 23.1%;
    mask-size: 23.1%;
  }
  .theme--dark & .glyph {
    background-color: #aaa;
  }
  .invert & .glyph.need-invert {
    background-color: #000;
  }
  .btn.close-btn:hover .glyph {
    background-color: #fff;
    filter: none;
  }
  ${Object.entries(GLYPHS)
    .map(([name, url]) => `.glyph.${name} { -webkit-mask-image: ${url}; mask-image: ${url}; }`)
    .join('\n')}
`;

function Glyph({ name, invert }: { name: keyof typeof GLYPHS; invert: boolean }) {
  return <span className={`glyph ${name}${invert ? ' need-invert' : ''}`} />;
}

/**
 * The three caption buttons; none on a Mac. They stay in full screen too: the shell refuses to
 * leave full screen on the page's request, so a lone "Exit fullscreen" would trap the user.
 */
export function WindowControls() {
  const [maximized, setMaximized] = useState(false);
  const docked = layoutStore((s) => s.detailOpened && !s.floatDetail);
  useEffect(() => {
    if (isMac) return undefined;
    return listenerCleanup(
      appWindow.onResized(() => {
        appWindow.isMaximized().then(
          (value) => setMaximized(value === true),
          () => undefined,
        );
      }),
    );
  }, []);
  if (isMac) return null;
  const invert = !docked;
  return (
    <Controls className="window-controls">
      <div
        className="btn"
        role="button"
        aria-label="Minimize"
        onClick={() => {
          console.log('minimize');
          void appWindow.minimize();
        }}
      >
        <Glyph name="minimize" invert={invert} />
      </div>
      <div
        className="btn"
        role="button"
        aria-label={maximized ? 'Restore' : 'Maximize'}
        onClick={() => void appWindow.toggleMaximize()}
      >
        <Glyph name={maximized ? 'unmaximize' : 'maximize'} invert={invert} />
      </div>
      <div className="btn close-btn" role="button" aria-label="Close" onClick={() => void appWindow.close()}>
        <Glyph name="close" invert={invert} />
      </div>
    </Controls>
  );
}
