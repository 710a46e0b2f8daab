// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { act, cleanup, render, renderHook, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { installStandIn, type StandInControl } from '../../../tests/support/installStandIn';
import { layoutStore } from '../../foundation/stores/layoutStore';
import { preferencesStore } from '../../foundation/stores/preferencesStore';
import { themeStore } from '../../foundation/stores/themeStore';
import { connectedBlockStore } from '../../lists/connectedBlockStore';
import type { ConnectedBlock } from '../../lists/types';
import { historyStateOf, lastIndexReached } from '../sidebar/HistoryButtons';
import { useInvertColor } from '../../lists/useInvertColor';
import { applyWidthRule } from './hooks';
import { createPortalSlot } from '../slots/portalSlot';
import { onTitleBarMouseDown } from './TitleBar';

let shell: StandInControl;
beforeAll(() => {
  shell = installStandIn();
});
afterEach(() => {
  cleanup();
  shell.calls.length = 0;
});

describe('portal slots', () => {
  it('shows the newest source, brings the displaced one back, and waits for a late target', () => {
    const slot = createPortalSlot();
    let setShown: (n: number) => void = () => {};
    let setTarget: (on: boolean) => void = () => {};
    function Page() {
      const [sources, setSources] = useState(1);
      const [target, setTargetOn] = useState(false);
      setShown = setSources;
      setTarget = setTargetOn;
      return (
        <>
          {target ? <slot.Target data-testid="target" /> : null}
          <slot.Source>first</slot.Source>
          {sources > 1 ? <slot.Source>second</slot.Source> : null}
        </>
      );
    }
    const { queryByTestId, container } = render(<Page />);
    // No target yet: the source renders nothing anywhere.
    expect(container.textContent).toBe('');
    act(() => setTarget(true));
    expect(queryByTestId('target')!.textContent).toBe('first');
    act(() => setShown(2));
    expect(queryByTestId('target')!.textContent).toBe('second');
    act(() => setShown(1));
    expect(queryByTestId('target')!.textContent).toBe('first');
  });

  it('with several sources allowed, both show', () => {
    const slot = createPortalSlot(true);
    const { getByTestId } = render(
      <>
        <slot.Target data-testid="t" />
        <slot.Source>a</slot.Source>
        <slot.Source>{(target) => `b in ${target.tagName.toLowerCase()}`}</slot.Source>
      </>,
    );
    expect(getByTestId('t').textContent).toBe('ab in div');
  });
});

describe('invert colour', () => {
  const block = {
    blockId: 'b1',
    workspaceId: 'w',
    _id: 'x',
    blockType: 'database',
    type: 'todo',
    config: {},
  } as unknown as ConnectedBlock;
  it.each<[string, string, boolean, 'light' | 'dark', boolean]>([
    ['all three hold', '/connected/b1', true, 'light', true],
    ['a list that does not exist', '/connected/nope', true, 'light', false],
    ['not a list page', '/settings', true, 'light', false],
    ['the preference off', '/connected/b1', false, 'light', false],
    ['the dark theme', '/connected/b1', true, 'dark', false],
  ])('%s → %s', (_name, path, invertColor, theme, expected) => {
    connectedBlockStore.setState({ blockMap: { b1: block }, blockIdList: ['b1'] });
    preferencesStore.getState().set({ invertColor });
    themeStore.setState({ theme });
    const { result } = renderHook(() => useInvertColor(), {
      wrapper: ({ children }) => <MemoryRouter initialEntries={[path]}>{children}</MemoryRouter>,
    });
    expect(result.current).toBe(expected);
  });
});

describe('width rule', () => {
  it.each<[number, boolean, boolean]>([
    [999, true, true],
    [1000, false, true],
    [801, true, true],
    [800, true, false],
    [600, true, false],
  ])('%d px: floatDetail %s, openSiderWithShrink %s', (width, floatDetail, openSiderWithShrink) => {
    applyWidthRule(width);
    expect(layoutStore.getState()).toMatchObject({ floatDetail, openSiderWithShrink });
  });
});

describe('history buttons', () => {
  it.each<[unknown, number, boolean, boolean]>([
    [{ idx: 0 }, 1, false, false],
    [{ idx: 0 }, 3, false, true],
    [{ idx: 2 }, 3, true, false],
    [{ idx: 1 }, 3, true, true],
    [null, 3, false, false],
    [{ usr: null }, 3, false, false],
  ])('state %j with %d entries: back %s, forward %s', (state, length, canGoBack, canGoForward) => {
    expect(historyStateOf(state, length)).toEqual({ canGoBack, canGoForward });
  });

  it('counts as ahead only the entries this page load reached', () => {
    // Loaded again after two entries of an earlier load: nothing lies ahead of its first entry.
    let last = lastIndexReached(-1, 0, false);
    expect(historyStateOf({ idx: 0 }, 3, last)).toEqual({ canGoBack: false, canGoForward: false });
    // A push, back, then forward again.
    last = lastIndexReached(last, 1, true);
    expect(historyStateOf({ idx: 1 }, 3, last).canGoForward).toBe(false);
    last = lastIndexReached(last, 0, false);
    expect(historyStateOf({ idx: 0 }, 3, last)).toEqual({ canGoBack: false, canGoForward: true });
    // A push after going back ends the history there.
    last = lastIndexReached(last, 1, true);
    expect(last).toBe(1);
    last = lastIndexReached(last, 2, true);
    last = lastIndexReached(last, 0, false);
    expect(historyStateOf({ idx: 1 }, 4, last).canGoForward).toBe(true);
  });
});

describe('drag rule', () => {
  function press(target: Element, button = 0): boolean {
    const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button });
    Object.defineProperty(event, 'target', { value: target });
    onTitleBarMouseDown(event);
    return event.defaultPrevented;
  }
  it.each<[string, string, number, boolean]>([
    ['an empty part of the title bar', '.global-title-bar .title', 0, true],
    ['the secondary button', '.global-title-bar .title', 2, false],
    ['the middle button', '.global-title-bar .title', 1, false],
    ['a button', '.global-title-bar button span', 0, false],
    ['a link', '.global-title-bar a', 0, false],
    ['an input', '.global-title-bar input', 0, false],
    ['an icon', '.global-title-bar .anticon svg', 0, false],
    ['a ".btn"', '.global-title-bar .btn .glyph', 0, false],
    ['outside the title bar', '.body', 0, false],
  ])('a press on %s moves the window: %s', async (_name, selector, button, moves) => {
    document.body.innerHTML = `
      <div class="global-title-bar"><div class="title"></div>
        <button><span>b</span></button><a href="#">l</a><input />
        <span class="anticon"><svg></svg></span><div class="btn"><span class="glyph"></span></div></div>
      <div class="body"></div>`;
    expect(press(document.querySelector(selector)!, button)).toBe(moves);
    await waitFor(() =>
      expect(shell.calls.filter((c) => c.cmd === 'plugin:window|start_dragging')).toHaveLength(moves ? 1 : 0),
    );
    if (moves)
      expect(shell.calls.find((c) => c.cmd === 'plugin:window|start_dragging')!.args).toEqual({
        label: 'main',
      });
  });
});
