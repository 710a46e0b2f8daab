// Runs before every unit test file: gives the persisted stores a storage and resets every store
// after each test.
import { afterEach } from 'vitest';
import { deferredStorage, localStorageAdapter } from '../src/foundation/storage';
import { resetAllStores } from '../src/foundation/testing';
import { MemoryStorage } from './support/memoryStorage';

if (typeof globalThis.localStorage === 'undefined') {
  Object.defineProperty(globalThis, 'localStorage', { value: new MemoryStorage(), configurable: true });
}

deferredStorage.resolve(
  localStorageAdapter(globalThis.localStorage, (e, key) => {
    console.error(`storage write of "${key}" failed`, e);
  }),
);

afterEach(async () => {
  await resetAllStores();
});
