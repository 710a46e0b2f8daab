// The navigation tree's error texts.
export const RENAME_FAILED = 'Rename failed, You can try again later or contact the developer.';
export const MOVE_FAILED = 'Move failed, You can try again later or contact the developer.';
