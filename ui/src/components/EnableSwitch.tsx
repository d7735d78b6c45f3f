// An on/off switch: a pill with a knob that slides to the right when on, named after
// what it switches and what a press does ("Sodium deaktivieren").
import { t } from "../i18n";

export function EnableSwitch({
  name,
  checked,
  disabled = false,
  onChange,
}: {
  name: string;
  checked: boolean;
  disabled?: boolean;
  onChange: () => void;
}) {
  const title = checked ? t("{name} deaktivieren", { name }) : t("{name} aktivieren", { name });
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={onChange}
      className={`relative h-5 w-9 shrink-0 rounded-full transition-colors disabled:opacity-40 ${
        checked ? "bg-accent" : "bg-line"
      }`}
    >
      <span
        className={`absolute top-0.5 h-4 w-4 rounded-full bg-white transition-all ${checked ? "left-[18px]" : "left-0.5"}`}
      />
    </button>
  );
}
