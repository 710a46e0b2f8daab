// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import type { BlockConfig } from '../../notion/blockTypes';
import { useWorkingCopy } from './ViewSettingsDialog';

const cfg = (color: string): BlockConfig => ({ display: { theme: { type: 'color', color } } });

describe('the working copy of the view settings', () => {
  it('keeps unsaved edits while fresh data arrives with the dialog open, and takes that data once it closes', () => {
    const hook = renderHook(({ blockId, stored, open }) => useWorkingCopy(blockId, stored, open), {
      initialProps: { blockId: 'a', stored: cfg('red'), open: true },
    });
    act(() => hook.result.current[1](cfg('green')));
    hook.rerender({ blockId: 'a', stored: cfg('blue'), open: true });
    expect(hook.result.current[0]).toEqual(cfg('green'));
    hook.rerender({ blockId: 'a', stored: cfg('blue'), open: false });
    expect(hook.result.current[0]).toEqual(cfg('blue'));
  });

  it('closing keeps the edits until the stored configuration changes; another list starts from its own', () => {
    const stored = cfg('red');
    const hook = renderHook(({ blockId, stored, open }) => useWorkingCopy(blockId, stored, open), {
      initialProps: { blockId: 'a', stored, open: true },
    });
    act(() => hook.result.current[1](cfg('green')));
    hook.rerender({ blockId: 'a', stored, open: false });
    hook.rerender({ blockId: 'a', stored, open: true });
    expect(hook.result.current[0]).toEqual(cfg('green'));
    hook.rerender({ blockId: 'a', stored: cfg('pink'), open: false });
    expect(hook.result.current[0]).toEqual(cfg('pink'));
    act(() => hook.result.current[1](cfg('gray')));
    hook.rerender({ blockId: 'b', stored: cfg('yellow'), open: false });
    expect(hook.result.current[0]).toEqual(cfg('yellow'));
  });
});
