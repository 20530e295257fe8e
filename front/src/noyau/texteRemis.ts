// A text whose send failed goes back into its field without wiping what the
// user typed there while it was out.

/** The failed text, then (after `entre`) what the field holds now, trimmed, when it holds anything. */
export function texteRemis(echoue: string, depuis: string, entre = ' '): string {
  const suite = depuis.trim();
  return suite === '' ? echoue : `${echoue}${entre}${suite}`;
}
