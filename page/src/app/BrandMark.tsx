export interface BrandMarkProps {
  height?: number;
  className?: string;
}

export function BrandMark({ height = 14, className }: BrandMarkProps) {
  return (
    <svg
      className={className}
      viewBox="178 348 662 328"
      height={height}
      width={(height * 662) / 328}
      aria-hidden="true"
      focusable="false"
    >
      <path
        d="M214 640C250 600 274 384 322 384C374 384 392 584 440 584C482 584 500 512 540 512H600"
        fill="none"
        stroke="var(--accent-strong)"
        strokeWidth={72}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
      <rect x={560} y={452} width={280} height={120} rx={60} fill="var(--corrected)" />
    </svg>
  );
}
