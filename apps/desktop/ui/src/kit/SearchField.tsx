import { Icon } from "./Icon";

/** A text field with the search icon that filters a list as the user types. */
export function SearchField({ label, placeholder, value, onChange, className, iconSize = 15 }: {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  className?: string;
  iconSize?: number;
}) {
  return (
    <label className={className ? `search-field ${className}` : "search-field"}>
      <Icon name="search" size={iconSize} />
      <input placeholder={placeholder} aria-label={label} spellCheck={false} value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}
