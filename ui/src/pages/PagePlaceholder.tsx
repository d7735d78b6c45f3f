/** What a page that is not built yet shows: its title and nothing else. */
export function PagePlaceholder({ title }: { title: string }) {
  return <h1 className="text-3xl font-bold tracking-tight">{title}</h1>;
}
