// The place of a screen whose subsystem has not landed: one plain line, nothing that
// looks like it works.
export function NotInBuild({ screen }: { screen: string }) {
  return (
    <p className="not-in-build" role="note">
      {screen} is not in this build.
    </p>
  );
}
