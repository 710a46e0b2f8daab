import { createPortalSlot } from '../ui/slots/portalSlot';

/** The footer of the import and create-group dialogs. */
export const importFooterSlot = createPortalSlot();
