import { useAppData } from "../store/AppData";

export function Notice() {
  const { notice } = useAppData();
  if (!notice) return null;
  return (
    <div className="notice" role="status" key={notice.id}>
      <span className={notice.tone === "error" ? "notice-dot notice-dot-error" : "notice-dot"} />
      <span>{notice.text}</span>
    </div>
  );
}
