// The page's folders of src/, lowest first: a module imports only from its own folder and the
// folders before it (a subfolder is a folder of its own). `scripts/check-cycles.mjs` checks it.
export const layers = [
  {
    layer: 'building blocks',
    folders: [
      ['foundation', 'service client, bridge, storage, event bus, sign-out, page-wide UI state'],
      ['foundation/stores', 'page-wide preference, layout and network stores'],
      ['ui', 'UI building blocks, theme, image cache'],
      ['ui/slots', "the frame's portal slots and what pages put there: page header, title-bar buttons"],
    ],
  },
  {
    layer: 'features',
    folders: [
      ['sync', 'action queue, local overlays, sync workers'],
      ['notion', 'Notion data store, people, property display model'],
      ['lists', 'connected lists: store, done state, grouping, item rows and fields'],
      ['lists/form', 'property form and editors'],
      ['lists/viewSettings', 'view-settings dialog'],
      ['nav', 'navigation groups and tree, account settings'],
      ['account', 'sign-in and sign-out, profile'],
      ['update', 'update check and install'],
      ['lists/page', 'the connected list page, item detail, quick add, list menu'],
      ['settings', 'settings, home and import dialogs'],
    ],
  },
  {
    layer: 'frame',
    folders: [
      ['ui/chrome', 'window chrome: title bar, window controls, detail drawer'],
      ['ui/sidebar', 'side bar, side-bar toggle, history buttons, page-wide overrides'],
      ['app', 'entry, boot, error capture, first paint, background sync, root layout and routes'],
    ],
  },
];

/** Folder → { rank, layer }, lowest rank first. */
export const folderRanks = new Map(
  layers
    .flatMap(({ layer, folders }) => folders.map(([folder]) => ({ folder, layer })))
    .map(({ folder, layer }, rank) => [folder, { rank, layer }]),
);
