// The avatar-and-name row of the signed-in user.
import type { HTMLAttributes, ReactNode } from 'react';
import { Avatar, Skeleton } from 'antd';
import { accountInfoStore } from './accountInfoStore';

interface ProfileRowProps extends HTMLAttributes<HTMLDivElement> {
  /** Replaces the default avatar. */
  avatar?: ReactNode;
}

export function ProfileRow({ avatar, style, ...rest }: ProfileRowProps) {
  const profile = accountInfoStore((s) => s.profile);
  const fetching = accountInfoStore((s) => s.fetchingProfile);
  return (
    <div
      {...rest}
      style={{
        display: 'flex',
        gap: 8,
        alignItems: 'center',
        cursor: 'pointer',
        padding: '8px 16px',
        borderRadius: 8,
        ...style,
      }}
    >
      {fetching && !profile ? (
        <>
          <Skeleton.Avatar active size="small" />
          <Skeleton active title paragraph={false} />
        </>
      ) : (
        <>
          {avatar ?? <Avatar size="small" src={profile?.image} />}
          {profile?.name}
        </>
      )}
    </div>
  );
}
