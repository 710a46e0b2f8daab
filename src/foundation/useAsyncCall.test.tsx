// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useAsyncCall } from './useAsyncCall';

describe('useAsyncCall', () => {
  it('starts empty, tracks loading, keeps data on failure and the error on success', async () => {
    const fn = async (ok: boolean, v: number) => {
      if (!ok) throw new Error(`fail ${v}`);
      return v;
    };
    const { result } = renderHook(() => useAsyncCall(fn));
    expect(result.current).toMatchObject({ data: undefined, loading: false, error: undefined });

    let pending!: Promise<number | undefined>;
    act(() => {
      pending = result.current.run(true, 1);
    });
    expect(result.current.loading).toBe(true);
    await act(async () => expect(await pending).toBe(1));
    expect(result.current).toMatchObject({ data: 1, loading: false, error: undefined });

    await act(async () => expect(await result.current.run(false, 2)).toBeUndefined());
    expect(result.current.data).toBe(1);
    expect((result.current.error as Error).message).toBe('fail 2');
    expect(result.current.loading).toBe(false);

    await act(async () => void (await result.current.run(true, 3)));
    expect(result.current.data).toBe(3);
    expect((result.current.error as Error).message).toBe('fail 2');
  });
});
