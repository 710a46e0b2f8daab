// Image components that show the cached copy of an image the data names.
import type { ImgHTMLAttributes } from 'react';
import { Avatar, type AvatarProps } from 'antd';
import styled from 'styled-components';
import { imageMemo, transparentPixel, useCachedImage } from './imageCache';

interface CachedImageProps extends ImgHTMLAttributes<HTMLImageElement> {
  src?: string;
  cacheName: string;
}

export function CachedImage({ src, cacheName, style, ...rest }: CachedImageProps) {
  const dataUrl = useCachedImage(src, cacheName);
  if (dataUrl && src) imageMemo.set(src, dataUrl);
  const shown = dataUrl ?? (src ? imageMemo.get(src) : undefined) ?? transparentPixel;
  return <img alt="" {...rest} src={shown} style={{ ...style, outline: 'none' }} />;
}

const IconBox = styled.div<{ $size: number }>`
  position: relative;
  flex: none;
  width: ${(p) => p.$size}px;
  height: ${(p) => p.$size}px;
  overflow: hidden;
  & > span {
    position: absolute;
    top: 50%;
    left: 50%;
    transform: translate(-50%, -50%);
    font-size: ${(p) => p.$size * 0.75}px;
    line-height: ${(p) => p.$size}px;
  }
`;

export interface NotionIcon {
  type?: string;
  emoji?: string;
  external?: { url?: string };
  file?: { url?: string };
}

interface PageIconProps {
  data?: NotionIcon | null;
  size?: number;
  cacheKey: string;
}

/** A Notion icon: an emoji, or an image from the cache. */
export function PageIcon({ data, size = 20, cacheKey }: PageIconProps) {
  if (!data) return null;
  if (data.type === 'emoji') {
    return (
      <IconBox $size={size} className="page-icon">
        <span>{data.emoji}</span>
      </IconBox>
    );
  }
  const url =
    data.type === 'external' ? data.external?.url : data.type === 'file' ? data.file?.url : undefined;
  if (data.type !== 'external' && data.type !== 'file') return null;
  return (
    <CachedImage
      className="page-icon"
      src={url}
      cacheName={cacheKey}
      width={size}
      height={size}
      style={{ width: size, height: size }}
    />
  );
}

const AvatarFrame = styled(Avatar)`
  border: none;
  img {
    object-fit: contain;
  }
`;

interface CachedAvatarProps extends Omit<AvatarProps, 'src'> {
  src?: string;
  cacheName: string;
}

/** An avatar whose picture comes from the cache; its children show until then. */
export function CachedAvatar({ src, cacheName, ...rest }: CachedAvatarProps) {
  const dataUrl = useCachedImage(src, cacheName);
  return <AvatarFrame {...rest} src={dataUrl} />;
}
