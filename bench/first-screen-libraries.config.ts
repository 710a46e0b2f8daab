// The page's build (vite.config.ts) of bench/first-screen-libraries.tsx alone, with an entry
// document as the page's (bench/first-screen-libraries.html, written to the output's bench/).
import { fileURLToPath } from 'node:url';
import page from '../vite.config';

export default {
  ...page,
  build: {
    ...page.build,
    rolldownOptions: {
      ...page.build?.rolldownOptions,
      input: fileURLToPath(new URL('./first-screen-libraries.html', import.meta.url)),
    },
  },
};
