import { useId, useState, type ReactNode } from 'react';
import { cx } from './classNames';
import { Icon } from './Icon';
import { aboutLabel, InfoTip } from './InfoTip';
import { Reveal } from './Reveal';
import { rememberSectionOpen, storedSectionOpen } from './sections';

export interface InspectorSectionProps {
  title: string;
  description?: ReactNode;
  help?: ReactNode;
  action?: ReactNode;
  id?: string;
  className?: string;
  collapsible?: boolean;
  defaultOpen?: boolean;
  children?: ReactNode;
}

export function InspectorSection({
  title,
  description,
  help,
  action,
  id,
  className,
  collapsible,
  defaultOpen = true,
  children,
}: InspectorSectionProps) {
  const generated = useId();
  const headingId = id ?? `inspector-${generated}`;
  const bodyId = `${headingId}-body`;
  const canCollapse = collapsible ?? !(className ?? '').split(/\s+/).includes('inspector-subsection');
  const [open, setOpen] = useState(() => !canCollapse || (storedSectionOpen(title) ?? defaultOpen));

  const toggle = () => {
    const next = !open;
    setOpen(next);
    rememberSectionOpen(title, next);
  };

  const body = (
    <div className="inspector-section-body" id={canCollapse ? undefined : bodyId}>
      {description ? <p className="inspector-note">{description}</p> : null}
      {children}
    </div>
  );

  return (
    <section className={cx('inspector-section', className)} aria-labelledby={headingId} data-open={String(open)}>
      <div className="inspector-section-heading">
        <div className="inspector-section-title">
          <h3 id={headingId}>
            {canCollapse ? (
              <button
                type="button"
                className="inspector-section-toggle"
                aria-expanded={open}
                aria-controls={bodyId}
                onClick={toggle}
              >
                <Icon name="chevron-down" size={12} />
                {title}
              </button>
            ) : (
              title
            )}
          </h3>
          {help ? <InfoTip label={aboutLabel(title)}>{help}</InfoTip> : null}
        </div>
        {action ? <div className="inspector-section-action">{action}</div> : null}
      </div>
      {canCollapse ? (
        <Reveal open={open} id={bodyId}>
          {body}
        </Reveal>
      ) : (
        body
      )}
    </section>
  );
}
