import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One bundle, read from the assets compiled into the shell, never over a network.
    chunkSizeWarningLimit: 2_000,
  },
});
