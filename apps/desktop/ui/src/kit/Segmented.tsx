import { Icon } from "./Icon";
import type { IconName } from "./icons";

export interface SegmentedOption<T extends string> {
  value: T;
  label: string;
  /** Shown instead of the label, which then names the button and is its tooltip. */
  icon?: IconName;
}

/** A segmented choice: a radio group of buttons, the chosen one raised. */
export function Segmented<T extends string>({ label, options, value, onChange, small }: {
  label: string;
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  small?: boolean;
}) {
  return (
    <div role="radiogroup" aria-label={label} className={small ? "segmented segmented-small" : "segmented"}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          aria-label={option.icon ? option.label : undefined}
          title={option.icon ? option.label : undefined}
          onClick={() => onChange(option.value)}
        >
          {option.icon ? <Icon name={option.icon} size={15} /> : option.label}
        </button>
      ))}
    </div>
  );
}
