// Imported right after the error capture by the entry: the records database opens and is read
// while the rest of the page's code loads, so the boot seldom waits for it.
import { readRecordVault, type OpenedVault } from '../foundation/storage';

/** The vault and what it held; a failure is reported by the boot. */
export const recordsReading: Promise<OpenedVault | null> = readRecordVault();
// Handled by the boot; until then a failure is not an unhandled rejection.
recordsReading.catch(() => {});
