import { useId } from "react";

/** The product mark: a ring crossed by one diagonal stroke, violet gradient. */
export function AppLogo({ size = 28 }: { size?: number }) {
  const gradient = `${useId()}-logo`;
  return (
    <svg width={size} height={size} viewBox="0 0 1024 1024" aria-hidden="true" fill="none">
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="1024" y2="1024" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#a78bfa" />
          <stop offset="1" stopColor="#6d28d9" />
        </linearGradient>
      </defs>
      <circle cx="512" cy="512" r="300" stroke={`url(#${gradient})`} strokeWidth="110" />
      <line x1="250" y1="774" x2="774" y2="250" stroke={`url(#${gradient})`} strokeWidth="110" strokeLinecap="round" />
    </svg>
  );
}
