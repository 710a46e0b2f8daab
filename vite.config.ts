import { readFileSync } from 'node:fs';
import { defineConfig, type Plugin, type Rolldown } from 'vite';
import react from '@vitejs/plugin-react';

/** The stand-ins' one helper: a component (or function) that fails loudly if it is ever used. */
const failing = '\0left-out';
const failingCode =
  'export default (what) => function LeftOut() { throw new Error(`${what} is left out of the build`); };';

/** Opens a stand-in's code with `LeftOut` failing for `what`. */
const unreached = (what: string) =>
  `import leftOut from '${failing}';\nconst LeftOut = leftOut(${JSON.stringify(what)});`;

/**
 * Library modules the page never reaches, each replaced by a stand-in: `importer` (a file under
 * node_modules, or any importer when absent) imports `source` and gets `code` instead, or, for a
 * part that only some props reach, a component that fails loudly if it is ever drawn. `reachedBy`
 * matches the page code that would reach the part (a unit test keeps it out of src/).
 */
interface LeftOut {
  importer?: string | string[];
  source: string;
  code?: string;
  reachedBy?: RegExp;
}

/** Statics of a UI-library component that the page never reads, each imported by `importer`. */
const unreadStatics = (component: string, importer: string, sources: Record<string, string>): LeftOut[] =>
  Object.entries(sources).map(([name, source]) => ({
    importer: `antd/es/${importer}`,
    source,
    reachedBy: new RegExp(
      `\\b${component}\\.${name}\\b|\\{[^}]*\\b${name}\\b[^}]*\\}\\s*=\\s*${component}\\b`,
    ),
  }));

const staticPanel = { _InternalPanelDoNotUseOrYouWillBeFired: './PurePanel' };

export const leftOut: LeftOut[] = [
  // The web views the page runs in (WebKitGTK, WebView2) have ResizeObserver: the components that
  // import a stand-in for older browsers get the browser's own.
  { source: 'resize-observer-polyfill', code: 'export default globalThis.ResizeObserver;' },
  // The same web views run on desktops only: the UI library's phone check always answers no.
  { source: 'rc-util/es/isMobile', code: 'export default () => false;' },
  { importer: 'rc-util/es/hooks/useMobile.js', source: '../isMobile', code: 'export default () => false;' },
  // The HTTP client takes its first adapter the web view supports: XMLHttpRequest, always there,
  // so the fetch adapter is never chosen (false is what it exports where fetch is missing).
  {
    importer: 'axios/lib/adapters/adapters.js',
    source: './fetch.js',
    code: 'export default false;',
    reachedBy: /\badapter\s*:/,
  },
  // Its progress events, form-data bodies and cancel tokens, none of which the page uses.
  {
    importer: 'axios/lib/adapters/xhr.js',
    source: '../helpers/progressEventReducer.js',
    code: `${unreached('progress events')}\nexport const progressEventReducer = LeftOut;`,
    reachedBy: /\bon(Upload|Download)Progress\b/,
  },
  ...[
    { importer: 'axios/lib/axios.js', source: './helpers/formDataToJSON.js' },
    { importer: 'axios/lib/defaults/index.js', source: '../helpers/formDataToJSON.js' },
  ].map((m) => ({ ...m, reachedBy: /\bFormData\b|\bformToJSON\b/ })),
  { importer: 'axios/lib/axios.js', source: './cancel/CancelToken.js', reachedBy: /\bCancelToken\b/ },
  {
    importer: 'axios/lib/axios.js',
    source: './helpers/HttpStatusCode.js',
    code: `${unreached('HttpStatusCode')}\nexport default new Proxy({}, { get: LeftOut });`,
    reachedBy: /\bHttpStatusCode\b/,
  },
  // The error SDK hands every event to the shell and drops it (no sessions, no reports of what
  // it dropped): its transport is made, never sent through.
  {
    importer: '@sentry/browser/build/npm/esm/sdk.js',
    source: './transports/fetch.js',
    code: `${unreached('the error transport')}
export function makeFetchTransport() { return { send: LeftOut, flush: () => Promise.resolve(true) }; }`,
    reachedBy:
      /\b(sendClientReports|autoSessionTracking):\s*true\b|\bSentry\.(flush|close|startSession|captureSession)\b/,
  },
  // The form contexts, which dialogs and drawers use too, need only the form engine's provider:
  // taken from its own module, the rest of the engine stays with the forms' code.
  {
    importer: 'antd/es/form/context.js',
    source: 'rc-field-form',
    code: "export { FormProvider } from 'rc-field-form/es/FormContext';",
  },
  // The Card draws its tab bar only for a tab list.
  {
    importer: 'antd/es/card/Card.js',
    source: '../tabs',
    reachedBy: /\b(tabList|activeTabKey|defaultActiveTabKey)\b/,
  },
  // Typography edits and copies its text only when asked to.
  { importer: 'antd/es/typography/Base/index.js', source: '../Editable', reachedBy: /\beditable\b/ },
  { importer: 'antd/es/typography/Base/index.js', source: './CopyBtn', reachedBy: /\bcopyable\b/ },
  {
    importer: 'antd/es/typography/hooks/useCopyClick.js',
    source: 'copy-to-clipboard',
    reachedBy: /\bcopyable\b/,
  },
  // Form fields check their values only against rules, and no field has any.
  {
    importer: 'rc-field-form/es/utils/validateUtil.js',
    source: '@rc-component/async-validator',
    reachedBy: /\brules(=|:\s*\[)/,
  },
  // ...so no field fails its check, and the form never scrolls to a failed one.
  {
    importer: 'antd/es/form/hooks/useForm.js',
    source: 'scroll-into-view-if-needed',
    reachedBy: /\b(scrollToField|scrollToFirstError)\b/,
  },
  // The page's one progress display is a circle: the line and step forms are never drawn.
  ...['./Line', './Steps'].map((source) => ({
    importer: 'antd/es/progress/progress.js',
    source,
    reachedBy: /<Progress\b(?![^>]*type="(circle|dashboard)")|<Progress\b[^>]*\bsteps=/,
  })),
  // Its date pickers pick days (with a time, or a range of them): never a week or a quarter.
  ...['./WeekPanel', './QuarterPanel'].map((source) => ({
    importer: 'rc-picker/es/PickerPanel/index.js',
    source,
    reachedBy: /\b(WeekPicker|QuarterPicker)\b|['"](week|quarter)['"]/,
  })),
  // Fields of a form hold single values: the form engine's lists are never drawn.
  { importer: 'rc-field-form/es/index.js', source: './List', reachedBy: /\bForm\.List\b/ },
  // The app frame offers notifications too, and the page shows none.
  {
    importer: 'antd/es/app/index.js',
    source: '../notification/useNotification',
    code: `${unreached('the notification')}
const api = Object.fromEntries(['open', 'success', 'info', 'warning', 'error', 'destroy'].map((k) => [k, LeftOut]));
export default function useNotification() { return [api, null]; }`,
    reachedBy: /\bnotification(\.|\s*[,}])/,
  },
  // The UI library's global theme through CSS variables, set only by its static configuration.
  {
    importer: 'antd/es/config-provider/index.js',
    source: './cssVariables',
    code: `${unreached('the static theme')}\nexport const registerTheme = LeftOut;`,
    reachedBy: /\bConfigProvider\.config\b/,
  },
  // Statics of components that the page does not use; the components' static panels are drawn
  // by the UI library's own documentation.
  ...unreadStatics('Input', 'input/index.js', {
    Group: './Group',
    Search: './Search',
    Password: './Password',
    OTP: './OTP',
  }),
  ...unreadStatics('Skeleton', 'skeleton/Skeleton.js', {
    Button: './Button',
    Input: './Input',
    Image: './Image',
    Node: './Node',
  }),
  ...unreadStatics('Checkbox', 'checkbox/index.js', { Group: './Group' }),
  ...unreadStatics('Tag', 'tag/index.js', { CheckableTag: './CheckableTag' }),
  ...unreadStatics('Badge', 'badge/index.js', { Ribbon: './Ribbon' }),
  ...unreadStatics('Dropdown', 'dropdown/index.js', { Button: './dropdown-button' }),
  ...unreadStatics('Form', 'form/index.js', { List: './FormList' }),
  ...unreadStatics('Card', 'card/index.js', { Grid: './Grid', Meta: './Meta' }),
  // A card looks for grid cells among its children; none is ever one.
  { importer: 'antd/es/card/Card.js', source: './Grid', reachedBy: /\bCard\.Grid\b/ },
  ...unreadStatics('Modal', 'modal/index.js', staticPanel),
  ...unreadStatics('Tooltip', 'tooltip/index.js', staticPanel),
  ...unreadStatics('Tour', 'tour/index.js', staticPanel),
  {
    importer: ['antd/es/select/index.js', 'antd/es/date-picker/index.js', 'antd/es/dropdown/dropdown.js'],
    source: '../_util/PurePanel',
    code: `${unreached('the static panel')}\nexport default () => LeftOut;`,
    reachedBy: /_InternalPanelDoNotUseOrYouWillBeFired/,
  },
];

function leaveOut(): Plugin {
  const prefix = '\0left-out:';
  return {
    name: 'left-out',
    // Before the bundler's own resolution, which would find the real modules first.
    enforce: 'pre',
    resolveId(source, importer) {
      if (source === failing) return failing;
      const i = leftOut.findIndex(
        (m) =>
          m.source === source &&
          (!m.importer || [m.importer].flat().some((file) => !!importer?.endsWith(`/node_modules/${file}`))),
      );
      return i < 0 ? null : `${prefix}${i}`;
    },
    load(id) {
      if (id === failing) return failingCode;
      if (!id.startsWith(prefix)) return null;
      const m = leftOut[Number(id.slice(prefix.length))];
      return m.code ?? `${unreached(`${m.importer}: ${m.source}`)}\nexport default LeftOut;`;
    },
  };
}

/** The UI library's theme of the first screen, light and dark, with the default primary colour. */
const firstScreenThemes = async () => {
  const { buildUiTheme } = await import('./src/ui/theme.ts');
  return [buildUiTheme(false), buildUiTheme(true)];
};

/** The UI library's theme algorithms, the default one and the dark one. */
const themeAlgorithm = /\/node_modules\/antd\/es\/theme\/themes\/(default|dark)\/index\.js$/;

/**
 * The first screen's UI-library theme worked out at build time, by the library itself:
 * - its theme algorithms answer the first screen's seeds (the library's own default theme's and
 *   the page's) from a table made by the same algorithms; any other seed, such as a list's own
 *   primary colour, is worked out as before;
 * - the styles of the sign-in screen (its app frame, buttons and text) in both themes go into the
 *   entry document in the library's own server-rendered form: its style cache finds them there by
 *   their cache paths, so the first render neither builds nor inserts them. A screen that draws
 *   more builds the rest as before.
 */
function firstScreenTheme(): Plugin {
  return {
    name: 'first-screen-theme',
    apply: 'build',
    async load(id) {
      const kind = themeAlgorithm.exec(id)?.[1];
      if (!kind) return null;
      const { theme } = await import('antd');
      const seeds = (await firstScreenThemes())
        .filter((t) => (t.algorithm === theme.darkAlgorithm) === (kind === 'dark'))
        .map((t) => ({ ...theme.defaultSeed, ...t.token }));
      if (kind === 'default') seeds.push(theme.defaultSeed);
      const derive = kind === 'dark' ? theme.darkAlgorithm : theme.defaultAlgorithm;
      const known = Object.fromEntries(seeds.map((seed) => [JSON.stringify(seed), derive(seed)]));
      const code = readFileSync(id, 'utf8');
      const own = code
        .replace('export default function derivative(', 'function derivative(')
        .replace('export default derivative;', '');
      if (own === code) throw new Error(`${id}: its algorithm is no longer exported as it was`);
      // The default algorithm also names magenta "pink" in the colour library's tables.
      const alias =
        kind === 'default'
          ? 'presetPrimaryColors.pink = presetPrimaryColors.magenta;\n  presetPalettes.pink = presetPalettes.magenta;\n  '
          : '';
      return `${own}
const known = ${JSON.stringify(known)};
export default function knownDerivative(token, mapToken) {
  ${alias}const map = mapToken === undefined ? known[JSON.stringify(token)] : undefined;
  return map ? { ...map } : derivative(token, mapToken);
}
`;
    },
    async transformIndexHtml(html) {
      const [{ createElement }, { renderToString }, antd, cssinjs, themes] = await Promise.all([
        import('react'),
        import('react-dom/server'),
        import('antd'),
        import('@ant-design/cssinjs'),
        firstScreenThemes(),
      ]);
      const cache = cssinjs.createCache();
      for (const theme of themes) {
        const screen = createElement(
          antd.App,
          null,
          createElement(antd.Button, null, 'button'),
          createElement(antd.Typography.Text, null, 'text'),
        );
        const themed = createElement(antd.ConfigProvider, { theme }, screen);
        renderToString(createElement(cssinjs.StyleProvider, { cache }, themed));
      }
      const styles = cssinjs.extractStyle(cache);
      // The library names its classes after the build mode: a development build's would never match.
      if (styles.includes('css-dev-only'))
        throw new Error('first-screen styles rendered outside a production build');
      return html.replace(/<meta charset="UTF-8" \/>/, (meta) => `${meta}\n    ${styles}`);
    },
  };
}

/** Marks ("style>"/"style<" and the component's path) around the UI library's building of a style. */
function traceStyles(code: string): string {
  const build = 'var styleObj = styleFn();';
  const built = 'return [styleStr, tokenKey, styleId, effectStyle, clientOnly, order];';
  if (!code.includes(build) || !code.includes(built))
    throw new Error('the style cache is no longer built as it was');
  return code
    .replace(build, `performance.mark('style>' + path.join('-')); ${build}`)
    .replace(built, `performance.mark('style<' + path.join('-')); ${built}`);
}

/**
 * With TOVEMARK_TRACE_MODULES=1 only: performance marks at the start ("module><path>") and the
 * end ("module<<path>") of every module's code, so a trace of the start-up sees how long each
 * module took to evaluate.
 */
function traceModules(): Plugin {
  return {
    name: 'trace-modules',
    apply: () => process.env.TOVEMARK_TRACE_MODULES === '1',
    transform(code, id) {
      if (id.startsWith('\0') || !/\.(m?js|tsx?|jsx)$/.test(id.split('?')[0])) return null;
      const name = id.replace(/^.*?\/(node_modules|src)\//, '$1/');
      if (id.endsWith('/@ant-design/cssinjs/es/hooks/useStyleRegister.js')) code = traceStyles(code);
      const mark = (edge: string) => `performance.mark(${JSON.stringify(`module${edge}${name}`)});`;
      return { code: `${mark('>')}\n${code}\n;${mark('<')}\n`, map: null };
    },
  };
}

/**
 * What a signed-in page always loads together, each by a dynamic import of the module: its own
 * part (the frame's signed-in parts and the stores) and the HTTP client, which it loads at once.
 */
const signedInLoad = /\/(src\/app\/signedInPage\.ts|node_modules\/axios\/index\.js)$/;

/**
 * The chunk of a module loaded lazily, by the dynamic imports that reach it through its
 * importers: only the signed-in page's load, that one chunk ("signedInPage"); two or more
 * others, one chunk beside them ("shared") rather than a file per combination; one alone, that
 * import's own chunk. Importers count whether or not they use the module, and a package's index
 * imports all its parts, so the library parts that one screen draws are mostly in the shared
 * chunk: loaded with the signed-in page (and the sign-in page's token dialog), in fewer, larger
 * files that compress better. A module is never counted as less shared than it is.
 */
const lazyChunks = new WeakMap<Rolldown.ChunkingContext, Map<string, 'signedInPage' | 'shared' | null>>();

function lazyChunk(id: string, ctx: Rolldown.ChunkingContext): 'signedInPage' | 'shared' | null {
  let known = lazyChunks.get(ctx);
  if (!known) lazyChunks.set(ctx, (known = new Map()));
  const cached = known.get(id);
  if (cached !== undefined) return cached;
  const roots = new Set<string>();
  const seen = new Set<string>();
  const walk = (m: string) => {
    if (seen.has(m)) return;
    seen.add(m);
    const info = ctx.getModuleInfo(m);
    if (!info) return;
    if (info.isEntry || info.dynamicImporters.length > 0) roots.add(m);
    info.importers.forEach(walk);
  };
  walk(id);
  const chunk =
    roots.size > 0 && [...roots].every((r) => signedInLoad.test(r))
      ? 'signedInPage'
      : roots.size > 1
        ? 'shared'
        : null;
  known.set(id, chunk);
  return chunk;
}

export default defineConfig({
  plugins: [react(), leaveOut(), firstScreenTheme(), traceModules()],
  define: {
    // The error SDK's own logging and tracing: the page turns on neither.
    __SENTRY_DEBUG__: 'false',
    __SENTRY_TRACING__: 'false',
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One bundle, read from the assets compiled into the shell, never over a network.
    chunkSizeWarningLimit: 2_000,
    // Both web views preload modules themselves.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // Escaped to ASCII: a script with any other character is held by the web view in two
        // bytes a character, not one.
        charset: 'ascii',
        codeSplitting: {
          // The first screen's code stays in the entry; the rest as `lazyChunk` places it. The
          // shared chunk takes its modules' imports first: the signed-in chunk gets none that
          // another screen needs.
          groups: [
            { name: 'index', tags: ['$initial'], priority: 3 },
            {
              debugName: 'shared',
              name: (id, ctx) => (lazyChunk(id, ctx) === 'shared' ? 'shared' : null),
              priority: 2,
            },
            {
              debugName: 'signedInPage',
              name: (id, ctx) => (lazyChunk(id, ctx) === 'signedInPage' ? 'signedInPage' : null),
              priority: 1,
            },
          ],
        },
      },
    },
  },
});
