// The image cache: every image the data names is shown from a copy in the per-user data folder
// ("cache" under AppData), downloaded again each time an image component mounts.
import { useEffect, useState } from 'react';
import { BaseDirectory, fs, shellFetch } from '../foundation/shell';

const CACHE_DIR = 'cache';
const BASE = { baseDir: BaseDirectory.AppData };

/** One-pixel PNG shown while an image has no copy yet. */
export const transparentPixel =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mP8/wcAAgAB/1g8lAAAAABJRU5ErkJggg==';

/** Source URL → the last data URL a `CachedImage` showed for it; lives as long as the page. */
export const imageMemo = new Map<string, string>();

const DEVICE_NAME = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])$/i;
const MAX_NAME = 160;

/**
 * A cache name made safe as one file name, and different for different names: everything but
 * lower-case letters, digits, "-" and "_" is written as %HH of its UTF-8 bytes (so no separator,
 * dot, space or upper-case letter survives, which also keeps names apart on file systems that
 * ignore case), a Windows device name gets its first letter escaped, and a very long name is
 * cut and ends in a hash of the whole.
 */
export function safeCacheName(cacheName: string): string {
  let out = '';
  for (const byte of new TextEncoder().encode(cacheName)) {
    const c = String.fromCharCode(byte);
    out += /[a-z0-9_-]/.test(c) ? c : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  if (out === '') return '%00';
  if (DEVICE_NAME.test(out)) out = `%${out.charCodeAt(0).toString(16).toUpperCase()}${out.slice(1)}`;
  if (out.length > MAX_NAME) out = `${out.slice(0, MAX_NAME - 18)}~${fnv1a64(cacheName)}`;
  return out;
}

function fnv1a64(text: string): string {
  let hash = 0xcbf29ce484222325n;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, '0');
}

/** The extension of the URL's last path segment: a few letters or digits, else none. */
function urlExtension(src: string): string | undefined {
  let path: string;
  try {
    path = new URL(src).pathname;
  } catch {
    path = src.split(/[?#]/)[0];
  }
  const segment = path.split('/').pop() ?? '';
  const pieces = segment.split('.');
  if (pieces.length < 2) return undefined;
  const ext = pieces[pieces.length - 1];
  return /^[A-Za-z0-9]{1,5}$/.test(ext) ? ext : undefined;
}

/** The cache file's name (safe cache name, "." and the URL's extension) and path. */
export function cacheFile(src: string, cacheName: string): { name: string; path: string } {
  const ext = urlExtension(src);
  const name = safeCacheName(cacheName) + (ext ? `.${ext}` : '');
  return { name, path: `${CACHE_DIR}/${name}` };
}

const CHUNK = 32_768;

/** A data URL of the bytes; "svg" becomes the media type "image/svg+xml". */
export function toDataUrl(bytes: Uint8Array, extension: string | undefined): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += CHUNK) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK) as unknown as number[]);
  }
  const type = extension ? (extension.toLowerCase() === 'svg' ? 'svg+xml' : extension) : sniffType(bytes);
  return `data:image/${type};base64,${btoa(text)}`;
}

// A file without an extension in its name: the media type from its first bytes.
function sniffType(bytes: Uint8Array): string {
  const starts = (...sig: number[]) => sig.every((b, i) => bytes[i] === b);
  if (starts(0x89, 0x50, 0x4e, 0x47)) return 'png';
  if (starts(0xff, 0xd8, 0xff)) return 'jpeg';
  if (starts(0x47, 0x49, 0x46)) return 'gif';
  if (starts(0x52, 0x49, 0x46, 0x46) && bytes[8] === 0x57 && bytes[9] === 0x45) return 'webp';
  const head = new TextDecoder().decode(bytes.subarray(0, 256)).trimStart();
  if (head.startsWith('<')) return 'svg+xml';
  return 'png';
}

async function fetchImageBytes(url: string): Promise<Uint8Array> {
  try {
    const response = await shellFetch(url, { method: 'GET' });
    if (!response.ok) throw response.text();
    return response.body;
  } catch (e) {
    throw `Error fetching image data: ${String(e)}`;
  }
}

async function ensureCacheDir(): Promise<void> {
  try {
    await fs.mkdir(CACHE_DIR, { recursive: true, ...BASE });
  } catch (e) {
    throw `Error creating cache directory: ${String(e)}`;
  }
}

async function writeCacheFile(path: string, bytes: Uint8Array): Promise<void> {
  try {
    await fs.writeFile(path, bytes, BASE);
  } catch (e) {
    throw `Error writing image data to cache: ${String(e)}`;
  }
}

/** Downloads the image and stores it under its cache name; never throws. */
export async function cacheImage(url: string, cacheName: string): Promise<void> {
  try {
    const bytes = await fetchImageBytes(url);
    const { path } = cacheFile(url, cacheName);
    await ensureCacheDir();
    await writeCacheFile(path, bytes);
    console.log('Image cached successfully:', path);
  } catch (e) {
    console.log('Error caching image:', e);
  }
}

async function readCached(name: string, path: string): Promise<string> {
  const bytes = await fs.readFile(path, BASE);
  const dot = name.lastIndexOf('.');
  return toDataUrl(bytes, dot < 0 ? undefined : name.slice(dot + 1));
}

/**
 * The data URL to show for an image: the cached copy at once, then the copy of a fresh download.
 * A load whose component has gone or whose source has changed sets nothing.
 */
export function useCachedImage(src: string | undefined, cacheName: string): string | undefined {
  const [dataUrl, setDataUrl] = useState<string | undefined>(undefined);
  useEffect(() => {
    const url = src ?? '';
    if (!url) return undefined;
    let current = true;
    const { name, path } = cacheFile(url, cacheName);
    const show = async () => {
      const shown = await readCached(name, path);
      if (current) setDataUrl(shown);
    };
    void (async () => {
      if (await fs.exists(path, BASE)) await show();
      await cacheImage(url, cacheName);
      await show();
    })().catch(() => undefined);
    return () => {
      current = false;
    };
  }, [src, cacheName]);
  return dataUrl;
}
