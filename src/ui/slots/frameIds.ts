/** Ids of the side bar's buttons, which the first-run guide points at. */
export const PROFILE_BUTTON_ID = 'profile-button';
export const IMPORT_BUTTON_ID = 'import-from-notion';
