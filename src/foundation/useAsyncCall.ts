import { useCallback, useRef, useState } from 'react';

interface AsyncCall<A extends unknown[], R> {
  data: R | undefined;
  loading: boolean;
  error: unknown;
  run: (...args: A) => Promise<R | undefined>;
}

/** Request state of one asynchronous function; `run` never rejects. */
export function useAsyncCall<A extends unknown[], R>(fn: (...args: A) => Promise<R>): AsyncCall<A, R> {
  const [data, setData] = useState<R | undefined>(undefined);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<unknown>(undefined);
  const fnRef = useRef(fn);
  fnRef.current = fn;

  const run = useCallback(async (...args: A): Promise<R | undefined> => {
    setLoading(true);
    try {
      const result = await fnRef.current(...args);
      setData(result);
      setLoading(false);
      return result;
    } catch (e) {
      setLoading(false);
      setError(e);
      return undefined;
    }
  }, []);

  return { data, loading, error, run };
}
