import { ICONS, type IconName, type IconShape } from './icons';

export interface IconProps {
  name: IconName;
  size?: number;
  title?: string;
  className?: string;
}

export function Icon({ name, size = 16, title, className }: IconProps) {
  return <LineGlyph shape={ICONS[name]} name={name} size={size} title={title} className={className} />;
}

export interface LineGlyphProps {
  shape: IconShape;
  /** Carried as data-icon, for styles and tests. */
  name: string;
  size?: number;
  title?: string;
  className?: string;
}

/** A 16-unit line drawing in the current colour, the look every icon of the kit shares. */
export function LineGlyph({ shape, name, size = 16, title, className }: LineGlyphProps) {
  return (
    <svg
      className={className ? `icon ${className}` : 'icon'}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      data-icon={name}
      {...(title ? { role: 'img', 'aria-label': title } : { 'aria-hidden': true })}
    >
      {title ? <title>{title}</title> : null}
      {shape.lines?.map((d) => <path key={d} d={d} />)}
      {shape.solid?.map((d) => <path key={d} d={d} fill="currentColor" stroke="none" />)}
    </svg>
  );
}
