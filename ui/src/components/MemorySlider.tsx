// The slider for the memory an instance's game may use.
import type { ReactNode } from "react";

/** A memory amount in MiB as GB with one decimal and a point, whatever the language. */
export function memoryLabel(mib: number): string {
  return `${(mib / 1024).toFixed(1)} GB`;
}

/** `label` stands above the slider; `name` is the slider's full name ("Maximaler Arbeitsspeicher"). */
export function MemorySlider({
  label,
  name,
  value,
  onChange,
}: {
  label: ReactNode;
  name: string;
  value: number;
  onChange: (value: number) => void;
}) {
  return (
    <div>
      <div className="mb-2 flex items-center justify-between gap-4 text-sm">
        <span className="text-zinc-300">{label}</span>
        <span className="font-mono text-muted">{memoryLabel(value)}</span>
      </div>
      <input
        type="range"
        min={512}
        max={32768}
        step={256}
        value={value}
        aria-label={name}
        aria-valuetext={memoryLabel(value)}
        onChange={(event) => onChange(Number(event.target.value))}
        className="w-full accent-violet-500"
      />
    </div>
  );
}
