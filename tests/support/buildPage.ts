// Builds the page as it ships, pointed at a stand-in service, into a fresh folder. Under Vitest
// NODE_ENV is "test", with which Vite would bundle React's development build: the build runs
// with "production" and the caller's environment is put back afterwards.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';

export interface BuiltPage {
  outDir: string;
  remove(): void;
}

export async function buildShippedPage(serviceUrl: string, prefix = 'tovemark-page-'): Promise<BuiltPage> {
  const outDir = mkdtempSync(join(tmpdir(), prefix));
  const overrides = { NODE_ENV: 'production', VITE_SERVICE_BASE_URL: serviceUrl };
  const previous = Object.fromEntries(Object.keys(overrides).map((k) => [k, process.env[k]]));
  Object.assign(process.env, overrides);
  try {
    await build({ configFile: 'vite.config.ts', logLevel: 'error', build: { outDir, emptyOutDir: true } });
  } catch (e) {
    rmSync(outDir, { recursive: true, force: true });
    throw e;
  } finally {
    for (const [k, v] of Object.entries(previous)) {
      if (v === undefined) delete process.env[k];
      else process.env[k] = v;
    }
  }
  return { outDir, remove: () => rmSync(outDir, { recursive: true, force: true }) };
}
