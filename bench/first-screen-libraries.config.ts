// The page's build (vite.config.ts) of a floor page alone, with an entry document as the page's:
// bench/first-screen-libraries.html, or the one FLOOR_PAGE names (written to the output's bench/).
import { fileURLToPath } from 'node:url';
import page from '../vite.config';

const entry = process.env.FLOOR_PAGE ?? 'first-screen-libraries.html';

export default {
  ...page,
  build: {
    ...page.build,
    rolldownOptions: {
      ...page.build?.rolldownOptions,
      input: fileURLToPath(new URL(`./${entry}`, import.meta.url)),
    },
  },
};
