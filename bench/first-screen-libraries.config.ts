// The page's build (vite.config.ts) of bench/first-screen-libraries.tsx alone.
import { fileURLToPath } from 'node:url';
import page from '../vite.config';

export default {
  ...page,
  build: {
    ...page.build,
    rolldownOptions: {
      ...page.build?.rolldownOptions,
      input: fileURLToPath(new URL('./first-screen-libraries.tsx', import.meta.url)),
    },
  },
};
