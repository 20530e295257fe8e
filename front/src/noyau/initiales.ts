/** Up to two initials of the user's name, skipping the test marker word. */
export function initiales(nom: string | null | undefined): string {
  return String(nom ?? '')
    .replace(/[[\]()]/g, ' ')
    .split(/\s+/)
    .filter((m) => /^\p{L}/u.test(m) && m !== 'ESSAI')
    .slice(0, 2)
    .map((m) => Array.from(m)[0].toUpperCase())
    .join('');
}
