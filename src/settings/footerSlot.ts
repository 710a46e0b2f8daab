import { createPortalSlot } from '../ui/chrome/portalSlot';

/** The footer of the import and create-group dialogs. */
export const importFooterSlot = createPortalSlot();
